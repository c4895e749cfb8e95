SELECT type, name FROM pragma_table_list('result')
UNION ALL
SELECT type, name FROM pragma_table_list('device')
UNION ALL
SELECT type, name FROM pragma_table_list('test')
UNION ALL
SELECT type, name FROM sqlite_master WHERE type = 'trigger'

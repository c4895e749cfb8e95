SELECT type, name FROM pragma_table_list WHERE schema = 'main'
UNION ALL
SELECT type, name FROM sqlite_master WHERE type = 'trigger'

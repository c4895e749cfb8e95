SELECT type, name, tbl_name, substr(sql, 1, 20) FROM sqlite_schema

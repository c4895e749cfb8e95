SELECT type, name FROM sqlite_master

SELECT name, hidden FROM pragma_table_xinfo(@1)

SELECT name, hidden, length(CAST(dflt_value AS BLOB)) FROM pragma_table_xinfo(@1)

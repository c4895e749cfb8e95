SELECT * FROM TestSelections;

DELETE FROM ServerMessages WHERE rowid NOT IN (SELECT rowid FROM ServerMessages ORDER BY rowid DESC LIMIT @0);

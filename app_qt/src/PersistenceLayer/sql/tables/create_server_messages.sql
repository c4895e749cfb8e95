CREATE TABLE IF NOT EXISTS ServerMessages (message_timestamp TEXT PRIMARY KEY NOT NULL, message TEXT);

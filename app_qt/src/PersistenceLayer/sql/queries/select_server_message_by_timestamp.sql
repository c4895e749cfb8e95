SELECT * FROM ServerMessages WHERE message_timestamp = @1;

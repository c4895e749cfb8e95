CREATE INDEX IF NOT EXISTS ResultsSession ON Results (session_id);

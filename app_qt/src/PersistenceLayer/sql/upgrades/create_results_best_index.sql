CREATE INDEX IF NOT EXISTS ResultsBest ON Results (result_id, score) WHERE is_completed = 1;

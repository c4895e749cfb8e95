INSERT OR REPLACE INTO Results (result_id, session_id, score, raw, is_completed) VALUES (@0, @1, @2, @3, @4);

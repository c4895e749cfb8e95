SELECT * FROM Sessions ORDER BY session_id DESC;

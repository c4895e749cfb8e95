SELECT * FROM Results WHERE session_id = @0;

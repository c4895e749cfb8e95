SELECT MAX(score), * FROM Results WHERE is_completed = 1 GROUP BY result_id;

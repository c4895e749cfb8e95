SELECT MAX(score), * FROM Results GROUP BY result_id;

SELECT Results.* FROM Results
WHERE rowid IN (
    SELECT best.row FROM (
        SELECT rowid AS row, MAX(score) FROM Results WHERE is_completed = 1 GROUP BY result_id) AS best)
ORDER BY result_id;

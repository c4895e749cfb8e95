UPDATE Results SET is_completed = CASE WHEN json_valid(Results.raw) THEN (
    SELECT COUNT(*) > 0 AND MIN(json_extract(Results.raw, entry.fullkey || '.status') IS 'OK')
    FROM json_each(Results.raw, '$.results') AS entry
    WHERE json_extract(Results.raw, entry.fullkey || '.result_id') IS Results.result_id)
  ELSE 0 END;

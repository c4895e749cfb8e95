SELECT device.name, device.image,
  CASE WHEN typeof(result.score) IN ('integer', 'real') THEN result.score END AS score,
  CASE WHEN typeof(result.fps) IN ('integer', 'real') THEN result.fps END AS fps,
  CAST(substr(CAST(result.api AS BLOB), 1, @1) AS TEXT) AS api,
  CAST(substr(CAST(result.test_base AS BLOB), 1, @2) AS TEXT) AS test_base,
  CAST(substr(CAST(result.variant AS BLOB), 1, @3) AS TEXT) AS variant,
  CAST(substr(CAST(result.sub_type AS BLOB), 1, @4) AS TEXT) AS sub_type
FROM result
JOIN device ON result.device_id = device._id
WHERE (result.test_base = @5) AND (result.variant = @6) AND (result.sub_type = @7) AND (device.name LIKE '%' || @8 || '%')
ORDER BY score DESC
LIMIT @9

SELECT test.string_id, test.subresult_id, device.name, device.image, result.score, result.fps,
  substr(result.api, 1, @1) AS api, substr(result.test_base, 1, @2) AS test_base,
  substr(result.variant, 1, @3) AS variant, substr(result.sub_type, 1, @4) AS sub_type
FROM result
JOIN test ON result.test_id = test._id
JOIN device ON result.device_id = device._id
WHERE result.api = @5 AND device.name = @6
LIMIT @7

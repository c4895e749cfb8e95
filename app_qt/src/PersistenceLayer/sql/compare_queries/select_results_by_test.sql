SELECT device.name, device.image, result.score, result.fps,
  substr(result.api, 1, @1) AS api, substr(result.test_base, 1, @2) AS test_base,
  substr(result.variant, 1, @3) AS variant, substr(result.sub_type, 1, @4) AS sub_type
FROM result
JOIN device ON result.device_id = device._id
WHERE (result.test_base = @5) AND (result.variant = @6) AND (result.sub_type = @7) AND (device.name LIKE '%' || @8 || '%')
ORDER BY result.score DESC
LIMIT @9

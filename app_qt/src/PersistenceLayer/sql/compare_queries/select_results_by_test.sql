SELECT device.name, device.image, result.score, result.fps, result.api, result.test_base, result.variant, result.sub_type
FROM result
JOIN device ON result.device_id = device._id
WHERE (result.test_base = @1) AND (result.variant = @2) AND (result.sub_type = @3) AND (device.name LIKE '%' || @2 || '%')
ORDER BY result.score DESC

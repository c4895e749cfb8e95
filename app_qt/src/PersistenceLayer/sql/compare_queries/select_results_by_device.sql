SELECT test.string_id, test.subresult_id, device.name, device.image, result.score, result.fps, result.api, result.test_base, result.variant, result.sub_type
FROM result
JOIN test ON result.test_id = test._id
JOIN device ON result.device_id = device._id
WHERE result.api = @1 AND device.name = @2

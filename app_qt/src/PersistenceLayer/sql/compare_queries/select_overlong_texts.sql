WITH bound(longest) AS (SELECT @1)
SELECT 'device', device._id FROM bound, device
WHERE length(device.name) > bound.longest OR length(device.image) > bound.longest
UNION ALL
SELECT 'test', test._id FROM bound, test
WHERE length(test.string_id) > bound.longest OR length(test.subresult_id) > bound.longest
LIMIT 1

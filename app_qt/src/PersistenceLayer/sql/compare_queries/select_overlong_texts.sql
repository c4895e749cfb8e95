WITH bound(longest) AS (SELECT @1)
SELECT 'device', device._id FROM bound, device
WHERE typeof(device.name) NOT IN ('text', 'null') OR length(CAST(device.name AS BLOB)) > bound.longest
  OR typeof(device.image) NOT IN ('text', 'null') OR length(CAST(device.image AS BLOB)) > bound.longest
UNION ALL
SELECT 'test', test._id FROM bound, test
WHERE typeof(test.string_id) NOT IN ('text', 'null') OR length(CAST(test.string_id AS BLOB)) > bound.longest
  OR typeof(test.subresult_id) NOT IN ('text', 'null') OR length(CAST(test.subresult_id AS BLOB)) > bound.longest
LIMIT 1

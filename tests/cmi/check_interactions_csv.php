<?php
// Reads the interactions file with PHP's fgetcsv, as a course system does,
// and checks it against the expected records: the header, every record with
// the header's number of fields, and each value under its own name.
//
//     php check_interactions_csv.php FOLDER   (FOLDER holds interactions.csv and expected.json)
//
// fgetcsv is given no escape character: the file doubles quotes as RFC 4180
// does, and PHP's default backslash escape would read \" differently.
$folder = $argv[1];
$expected = json_decode(file_get_contents("$folder/expected.json"), true);
$file = fopen("$folder/interactions.csv", "r");
$rows = [];
while (($row = fgetcsv($file, null, ",", "\"", "")) !== false) $rows[] = $row;
fclose($file);

$failures = [];
$header = $rows[0];
if ($header !== $expected["header"]) $failures[] = "header " . json_encode($header);
if (count($rows) - 1 !== count($expected["records"]))
    $failures[] = (count($rows) - 1) . " records, expected " . count($expected["records"]);
foreach ($expected["records"] as $i => $want) {
    $number = $i + 1;
    $row = $rows[$number] ?? [];
    if (count($row) !== count($header)) {
        $failures[] = "record $number: " . count($row) . " fields, the header has " . count($header);
        continue;
    }
    $got = array_combine($header, $row);
    foreach ($want as $name => $value)
        if (($got[$name] ?? null) !== $value)
            $failures[] = "record $number, $name: " . json_encode($got[$name] ?? null) . ", expected " . json_encode($value);
}
foreach ($failures as $failure) echo "$failure\n";
echo "php fgetcsv: " . (count($rows) - 1) . " records of " . count($header) . " fields, " . count($failures) . " failures\n";
exit($failures ? 1 : 0);

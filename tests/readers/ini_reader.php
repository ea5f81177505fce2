<?php
// Reads output files with PHP's parse_ini_string as a course system written
// in PHP would: sections kept apart (process_sections), once with each
// scanner mode. For each file and mode it prints "F <path> <mode>", then
// "S <name>" for every section and "K <key> <value>" for every key of each
// section named Core in any case, names and values in hex; or "E <message>"
// when PHP refuses the file. PHP names sections and keys as the file spells
// them and lets a later section of the same name add to an earlier one.
$modes = ["normal" => INI_SCANNER_NORMAL, "raw" => INI_SCANNER_RAW];
foreach (array_slice($argv, 1) as $path) {
    $text = file_get_contents($path);
    foreach ($modes as $name => $mode) {
        echo "F $path $name\n";
        error_clear_last();
        $sections = @parse_ini_string($text, true, $mode);
        if ($sections === false) {
            $error = error_get_last();
            echo "E " . bin2hex($error ? $error["message"] : "refused") . "\n";
            continue;
        }
        foreach ($sections as $section => $keys) {
            echo "S " . bin2hex((string)$section) . "\n";
            if (strtolower((string)$section) !== "core" || !is_array($keys)) continue;
            foreach ($keys as $key => $value) {
                echo "K " . bin2hex((string)$key) . " " . bin2hex(is_array($value) ? "(array)" : (string)$value) . "\n";
            }
        }
    }
}

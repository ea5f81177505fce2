// Reads output files with gopkg.in/ini.v1 as a course system written in Go
// would: sections without regard to case, the free-text sections taken raw,
// no inline comments and no continuation lines (AICC files have neither).
// For each file it prints "F <path>", then "S <name>" for every section and
// "K <key> <value>" for every key of [Core], names and values in hex; or
// "E <message>" when the library refuses the file.
package main

import (
	"encoding/hex"
	"fmt"
	"os"

	"gopkg.in/ini.v1"
)

func main() {
	options := ini.LoadOptions{
		Insensitive:         true,
		UnparseableSections: []string{"Core_Lesson", "Core_Vendor", "Comments"},
		IgnoreInlineComment: true,
		IgnoreContinuation:  true,
	}
	for _, path := range os.Args[1:] {
		fmt.Printf("F %s\n", path)
		file, err := ini.LoadSources(options, path)
		if err != nil {
			fmt.Printf("E %s\n", hex.EncodeToString([]byte(err.Error())))
			continue
		}
		for _, section := range file.Sections() {
			// The library's own unnamed section holds nothing in our files.
			if section.Name() == "default" && len(section.Keys()) == 0 && section.Body() == "" {
				continue
			}
			fmt.Printf("S %s\n", hex.EncodeToString([]byte(section.Name())))
		}
		if core, err := file.GetSection("core"); err == nil {
			for _, key := range core.Keys() {
				fmt.Printf("K %s %s\n", hex.EncodeToString([]byte(key.Name())), hex.EncodeToString([]byte(key.Value())))
			}
		}
	}
}

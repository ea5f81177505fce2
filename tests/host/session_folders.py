"""Where lessonhost session makes its work folders, for the session tests."""

import glob
import os


def work_folders(kind, temp, prefix):
    """The session work folders (lessonhost-*) in the temporary folders the
    session can use: TMPDIR (temp) natively, the prefix users' under Wine."""
    if kind == "windows":
        patterns = [os.path.join(prefix, "drive_c", "users", "*", "Temp", "lessonhost-*"),
                    os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "Temp", "lessonhost-*")]
    else:
        patterns = [os.path.join(temp, "lessonhost-*")]
    return sorted(path for pattern in patterns for path in glob.glob(pattern))

// An outside check of the DXF files we write: Debian's python3-ezdxf reads
// the file and runs its audit. Tests skip the check when it is missing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace korvane::test {

// The Python interpreter that can import ezdxf, or nothing.
inline std::optional<std::string> ezdxf_python() {
  static const std::optional<std::string> found = []() -> std::optional<std::string> {
    for (const char* py : {"/usr/bin/python3", "python3"}) {
      const std::string cmd = std::string(py) + " -c \"import ezdxf\" >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) return std::string(py);
    }
    return std::nullopt;
  }();
  return found;
}

struct AuditResult {
  bool ok = false;     // read and audited without errors or fixes
  std::string report;  // what ezdxf said
};

// `path` must hold no characters the shell treats specially (test paths).
// The script goes to the system's temporary folder, never beside the file.
inline AuditResult ezdxf_audit(const std::string& python, const std::string& path) {
  std::string script = (std::filesystem::temp_directory_path() / "korvane_ezdxf_audit_XXXXXX.py").string();
  const int fd = ::mkstemps(script.data(), 3);
  if (fd < 0) return {false, "cannot create the audit script"};
  ::close(fd);
  {
    std::ofstream s(script);
    s << "import sys, ezdxf\n"
         "doc = ezdxf.readfile(sys.argv[1])\n"
         "a = doc.audit()\n"
         "for e in a.errors: print('ERROR', e.code, e.message)\n"
         "for f in a.fixes: print('FIX', f.code, f.message)\n"
         "sys.exit(1 if (a.errors or a.fixes) else 0)\n";
  }
  AuditResult r;
  const std::string cmd = python + " " + script + " " + path + " 2>&1";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.report += buf;
    r.ok = ::pclose(p) == 0;
  }
  std::remove(script.c_str());
  return r;
}

}  // namespace korvane::test

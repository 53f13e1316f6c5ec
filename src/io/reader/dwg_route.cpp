/*
 * Finds the outside converter and runs it on a single DWG. The drawing is copied into a private
 * input folder, the child process is polled against a deadline while its output is drained, and
 * the resulting DXF is renamed after the drawing. Two temporary folders own everything on disk
 * until the very end, when the output folder is released to the caller; a failure before that
 * removes both. The search tries the search path, then the listed folders, then the registry on
 * Windows.
 */
#include "io/reader/dwg_route.h"

#include "io/reader/drawing_kind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <csignal>

#include <sys/types.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace korvane {

namespace {

constexpr const char* kExeName = "ODAFileConverter.exe";
// The name the DWG is copied under: no wildcard or bracket can reach the
// converter's input filter.
constexpr const char* kPlainInputName = "input.dwg";
// Must keep the stem of `kPlainInputName`, because the result is looked up under this name after
// the run.
constexpr const char* kPlainOutputName = "input.dxf";

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

std::optional<std::string> exe_in(const QString& folder) {
  const QFileInfo exe(QDir(folder).filePath(kExeName));
  if (exe.isFile()) {
    return s(QDir::toNativeSeparators(exe.absoluteFilePath()));
  }
  return std::nullopt;
}

#ifdef Q_OS_WIN
// A hive whose InstallPath is empty or holds no executable does not end the search; the next hive
// is tried.
std::optional<std::string> exe_from_registry() {
  for (const char* hive : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
    const QSettings reg(QString("%1\\SOFTWARE\\Open Design Alliance\\ODAFileConverter").arg(hive),
                        QSettings::NativeFormat);
    const QString install = reg.value("InstallPath").toString();
    if (!install.isEmpty()) {
      if (auto exe = exe_in(install)) {
        return exe;
      }
    }
  }
  return std::nullopt;
}
#endif

// Creates a fresh temporary folder whose name begins with `prefix`; throws
// when the system's temporary folder cannot take it.
std::unique_ptr<QTemporaryDir> make_temp_dir(const char* prefix) {
  // QTemporaryDir replaces the trailing X characters with random ones, so parallel conversions get
  // separate folders.
  auto dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QString(prefix) + "XXXXXX"));
  if (!dir->isValid()) {
    throw DwgConversionError("DWG 変換用の一時フォルダを作れません: " + s(dir->errorString()));
  }
  return dir;
}

// The converter's messages, kept up to a limit however much it writes.
class CappedOutput {
 public:
  // Empties both of the process's buffers, including bytes that are then dropped over the cap.
  void take(QProcess& proc) {
    add(out_, proc.readAllStandardOutput());
    add(err_, proc.readAllStandardError());
  }
  std::string text() const {
    QByteArray all = out_;
    if (!all.isEmpty() && !err_.isEmpty()) all += '\n';
    all += err_;
    if (cut_) all += "\n…";
    return all.toStdString();
  }

 private:
  // The cap applies to each stream separately. With 65,000 bytes held, the room is 536, so a chunk
  // of 1,000 adds its first 536 bytes and sets `cut_`, which makes `text` end with an ellipsis.
  void add(QByteArray& to, const QByteArray& bytes) {
    const qsizetype room = static_cast<qsizetype>(DWG_OUTPUT_CAP) - to.size();
    if (bytes.size() > room) cut_ = true;
    if (room > 0) to += bytes.left(room);
  }
  QByteArray out_, err_;
  bool cut_ = false;
};

// Runs the started converter to its end or the time limit, reading its
// output as it comes so that no buffer grows without bound. False on the
// time limit.
bool run_to_end(QProcess& proc, std::chrono::milliseconds timeout, CappedOutput& output) {
  // A steady clock keeps the limit unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (proc.state() != QProcess::NotRunning) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The process is still running at this point; stopping it is left to the caller.
    if (left.count() <= 0) return false;
    // Waits in slices of at most 100 ms, so output is drained and the deadline checked regularly
    // even when the converter is silent. With 30 ms left it waits only 30.
    proc.waitForFinished(static_cast<int>(std::min<long long>(left.count(), 100)));
    output.take(proc);
  }
  // Picks up what is still buffered once the process has ended.
  output.take(proc);
  return true;
}

}  // namespace

OdaInstallPlaces default_oda_install_places() {
  OdaInstallPlaces places;
  places.fixed_folders = {
      "C:\\Program Files\\ODA\\ODAFileConverter",
      "C:\\Program Files (x86)\\ODA\\ODAFileConverter",
      s(QDir(QDir::homePath()).filePath("AppData/Local/Programs/ODA/ODAFileConverter")),
  };
  places.versioned_roots = {"C:\\Program Files\\ODA", "C:\\Program Files (x86)\\ODA"};
  return places;
}

std::optional<std::string> _find_oda_converter() {
  return _find_oda_converter(default_oda_install_places());
}

std::optional<std::string> _find_oda_converter(const OdaInstallPlaces& places) {
  // A converter on the search path wins over everything in `places`.
  const QString on_path = QStandardPaths::findExecutable("ODAFileConverter");
  if (!on_path.isEmpty()) {
    return s(QDir::toNativeSeparators(on_path));
  }
  QStringList folders;
  for (const auto& f : places.fixed_folders) {
    folders << q(f);
  }
  for (const auto& root : places.versioned_roots) {
    const QDir dir(q(root));
    const QStringList names =
        dir.entryList({"ODAFileConverter*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
      const QString folder = dir.filePath(name);
      bool seen = false;
      for (const QString& known : folders) {
        // Compared in cleaned form with forward slashes, so on Windows a fixed folder that also
        // turns up under its versioned root is not listed twice.
        seen = seen || QDir::cleanPath(QDir::fromNativeSeparators(known)) == QDir::cleanPath(folder);
      }
      if (!seen) {
        folders << folder;
      }
    }
  }
  for (const QString& folder : folders) {
    if (auto exe = exe_in(folder)) {
      return exe;
    }
  }
#ifdef Q_OS_WIN
  if (places.use_registry) {
    if (auto exe = exe_from_registry()) {
      return exe;
    }
  }
#endif
  return std::nullopt;
}

std::string _convert_dwg_to_dxf(const std::string& dwg_path, const std::string& oda_exe,
                                std::chrono::milliseconds timeout) {
  // Both folders delete themselves on destruction, so each throw below cleans up without further
  // code.
  auto out_dir = make_temp_dir(DWG_TEMP_PREFIX);
  // The input copy lives in its own folder, removed when this call ends.
  auto in_dir = make_temp_dir("korvane_dwg_in_");

  const QString input = QDir(in_dir->path()).filePath(kPlainInputName);
  if (!QFile::copy(q(dwg_path), input)) {
    throw DwgConversionError("DWG ファイルを読めません: " + dwg_path);
  }

  // Declared after the folders and so destroyed before them: QProcess ends a child that is still
  // running before its folders are removed.
  QProcess proc;
  proc.setProgram(q(oda_exe));
  // The converter works on whole folders, so the last argument narrows its input to the one copied
  // file.
  proc.setArguments({QDir::toNativeSeparators(in_dir->path()), QDir::toNativeSeparators(out_dir->path()),
                     "ACAD2018", "DXF", "0", "1", kPlainInputName});
  // A converter that tries to read input gets end of file instead of waiting for it.
  proc.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
  proc.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
    args->flags |= CREATE_NO_WINDOW;
  });
#else
  // A process group of its own, so that a time-out ends whatever the
  // converter started too.
  proc.setChildProcessModifier([] { ::setsid(); });
#endif
  proc.start();
  // The time limit starts only in `run_to_end`, so time spent starting is not counted against it.
  if (!proc.waitForStarted()) {
    throw DwgConversionError("ODA File Converter を起動できません: " + oda_exe + " (" +
                             s(proc.errorString()) + ")");
  }
  CappedOutput captured;
  if (!run_to_end(proc, timeout, captured)) {
#ifndef Q_OS_WIN
    // The child called setsid, so its pid is also its group id, and the negative value signals the
    // whole group. The pid is 0 once the process is gone, and kill with 0 would hit this program's
    // own group, hence the test.
    const qint64 pid = proc.processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
#endif
    proc.kill();
    // Bounded, so a process that does not go away cannot hold the caller forever; the last output
    // is then collected for the error's details.
    proc.waitForFinished(5000);
    captured.take(proc);
    // Fractional seconds, so 120,000 ms reads as 120 and 1,500 ms as 1.5.
    const auto secs = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
    throw DwgConversionError("ODA File Converter が " + QString::number(secs, 'g', 6).toStdString() +
                                 " 秒以内に終わらなかったため停止しました",
                             captured.text());
  }
  const std::string output = captured.text();
  // Tested before the exit code, which means nothing after a crash.
  if (proc.exitStatus() != QProcess::NormalExit) {
    throw DwgConversionError("ODA File Converter が異常終了しました", output);
  }
  if (proc.exitCode() != 0) {
    throw DwgConversionError("ODA File Converter が終了コード " + std::to_string(proc.exitCode()) +
                                 " で失敗しました",
                             output);
  }

  const QString produced = QDir(out_dir->path()).filePath(kPlainOutputName);
  // An exit code of 0 alone does not count as success; the DXF must be there.
  if (!QFileInfo(produced).isFile()) {
    throw DwgConversionError("DWG→DXF変換結果が見つかりません: " + s(QDir::toNativeSeparators(produced)),
                             output);
  }
  // Give the result the name the converter would have given the drawing itself.
  QString result = QDir(out_dir->path()).filePath(q(temp_name_for(KIND_DXF, dwg_path, "input")));
  // A failed rename is not an error: the DXF is complete, so it is returned under its plain name.
  // A drawing already called "input.dwg" needs no rename.
  if (result != produced && !QFile::rename(produced, result)) {
    result = produced;
  }
  // Hands the output folder to the caller, who must remove it from here on. It comes after the
  // last check, so a failed conversion leaves nothing behind; the input folder is still removed on
  // return.
  out_dir->setAutoRemove(false);
  return s(QDir::toNativeSeparators(result));
}

}  // namespace korvane

#include "app/ytavrin.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace app {

namespace {

constexpr const char* kProduct = "yTAVRIN";
constexpr const char* kVersion = "V 3.50.0";

std::string NowHms() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The catalogue must be found whatever the case of its name on disk.
bool HasCatalogue(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    std::string n = e.path().filename().string();
    for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == "FILES.DBF") return true;
  }
  return false;
}

}  // namespace

int MAIN(int argc, char** argv) {
  std::string dbDir = argc > 1 ? argv[1] : "";
  std::printf("%s %s inceput : %s", kProduct, kVersion, NowHms().c_str());
  std::fflush(stdout);
  int level = 0;
  if (!HasCatalogue(dbDir)) {
    std::printf("\r\n\r\nEROARE: Acces nereusit la FILES.DBF\r\n");
    level = 1;
  }
  std::printf("\r\n%s %s sfirsit : %s\r\n", kProduct, kVersion, NowHms().c_str());
  std::fflush(stdout);
  return level;
}

}  // namespace app

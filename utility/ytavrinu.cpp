#include "utility/ytavrinu.hpp"

#include <cstdio>

namespace utility {

int MAIN(int argc, char** argv) {
  std::printf("yTAVRINU V 3.50.0\r\nEROARE: Utilitarul nu este inca disponibil\r\n");
  return 1;
}

}  // namespace utility

#include <cstdio>

int main() {
  std::puts("usage: vortane [/AREA] [/O]");
  return 0;
}

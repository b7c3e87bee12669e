#include <cstdio>
int main() {
  std::fputs("pkunzip: not built yet\n", stderr);
  return 2;
}

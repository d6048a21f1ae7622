#include <cstdio>

int main() {
    std::puts("kestrel-isp: not built yet");
    return 0;
}

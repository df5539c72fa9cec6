#include <cstdio>
#include <cstdlib>

int main()
{
    std::puts("Ostrevane");
    return 0;
}

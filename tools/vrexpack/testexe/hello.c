/* A tiny Windows console program: the PE32 host that packages are appended to in tests. */
#include <stdio.h>

int main(void)
{
    puts("hello from the test host");
    return 0;
}

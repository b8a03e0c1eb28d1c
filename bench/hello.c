/* The floor of any start: a program that loads nothing but the C library and prints a line. */
#include <stdio.h>

int main(void) {
  puts("hello");
  return 0;
}

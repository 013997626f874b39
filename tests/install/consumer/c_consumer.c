/* The installed C interface from C: open the link, read the CMOS year. */
#include <stdio.h>

#include <korlix.h>

int main(void) {
  uint8_t year = 0;
  korlix_t* k = korlix_create();
  if (k == NULL || !korlix_open_driver(k) || !korlix_set_port_b(k, 0x70, 9) || !korlix_get_port_b(k, 0x71, &year)) {
    fprintf(stderr, "korlix: %s\n", korlix_error_text(korlix_last_error()));
    return 1;
  }
  printf("korlixc %s: CMOS year %02x\n", korlix_version(), year);
  korlix_destroy(k);
  return 0;
}

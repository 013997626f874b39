/* The C interface from a C89 program, as a C user writes one: no C++, no
 * test framework. Run against each edition's library on the default
 * emulated PC (CMOS clock, FIFO card at 0x300, printer at LPT1 = 0x378, a
 * disk on the primary channel, the 8042). Exits with the number of failed
 * checks. */
#include <stdio.h>
#include <string.h>

#include <korlix.h>

static int failures = 0;

#define CHECK(condition)                                                        \
  do {                                                                          \
    if (!(condition)) {                                                         \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                               \
    }                                                                           \
  } while (0)

/* A call that must fail with one error. */
#define CHECK_FAILS(call, error)                                    \
  do {                                                              \
    CHECK((call) == 0);                                             \
    CHECK(korlix_last_error() == (uint32_t)(error));                \
  } while (0)

#define LPT1 0x378
#define FIFO 0x300

static void closed_link_refuses_everything(korlix_t* k) {
  uint8_t byte = 0x5A;
  uint8_t active = 9;
  korlix_hdd_info info;

  CHECK(korlix_get_active_hw(k, &active) == 1);
  CHECK(active == 0);
  CHECK_FAILS(korlix_get_port_b(k, 0x71, &byte), KORLIX_ERROR_NOT_READY);
  CHECK(byte == 0x5A); /* a failed read leaves the output alone */
  CHECK_FAILS(korlix_set_port_b(k, FIFO, 1), KORLIX_ERROR_NOT_READY);
  CHECK_FAILS(korlix_get_pin(k, 2, &byte), KORLIX_ERROR_NOT_READY);
  info.size = sizeof info;
  CHECK_FAILS(korlix_get_hdd_info(k, 0, 1, &info), KORLIX_ERROR_NOT_READY);
  CHECK_FAILS(korlix_set_lpt_number(k, 1), KORLIX_ERROR_NOT_READY);
  CHECK(strstr(korlix_error_text(korlix_last_error()), "ERROR_NOT_READY") != NULL);
  CHECK_FAILS(korlix_get_lpt_base(k, NULL), KORLIX_ERROR_INVALID_PARAMETER);
}

static void null_arguments_are_refused(korlix_t* k) {
  CHECK_FAILS(korlix_open_driver(NULL), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_get_port_b(k, 0x71, NULL), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_read_port_fifo(k, FIFO, 4, NULL), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_port_control(k, NULL, 1), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_get_hdd_info(k, 0, 1, NULL), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_emulated_record_waveform(k, 1, NULL), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_emulated_record_waveform(k, 3, "lpt3.vcd"), KORLIX_ERROR_INVALID_PARAMETER); /* no LPT3 */
  CHECK_FAILS(korlix_emulated_record_waveform(k, 1, "no/such/folder/lpt1.vcd"), KORLIX_ERROR_PATH_NOT_FOUND);
  /* The detail says what the code means for this call: the file's path. */
  CHECK(strstr(korlix_error_detail(), "korlix_emulated_record_waveform: ERROR_PATH_NOT_FOUND (3): the waveform file "
                                      "cannot be made there") == korlix_error_detail());
}

static void single_ports(korlix_t* k) {
  uint8_t seconds = 0xEE;
  uint16_t word = 0;
  uint32_t dword = 0;

  CHECK(korlix_set_port_b(k, 0x70, 0x0A) == 1); /* CMOS status register A */
  CHECK(korlix_get_port_b(k, 0x71, &seconds) == 1);
  CHECK(seconds != 0xEE && seconds != 0xFF);
  CHECK(korlix_last_error() == KORLIX_ERROR_SUCCESS);

  CHECK(korlix_set_port_l(k, FIFO, 0x12345678UL) == 1);
  CHECK(korlix_get_port_l(k, FIFO, &dword) == 1);
  CHECK(dword == 0x12345678UL);
  CHECK(korlix_set_port_w(k, FIFO, 0xBEEF) == 1);
  CHECK(korlix_get_port_w(k, FIFO, &word) == 1);
  CHECK(word == 0xBEEF);
}

static void block_transfers(korlix_t* k) {
  const char sent[] = "through one port";
  char back[sizeof sent];
  uint16_t words[3] = {0x0102, 0x0304, 0x0506};
  uint16_t words_back[3] = {0, 0, 0};
  korlix_port_command list[3];

  memset(back, 0, sizeof back);
  CHECK(korlix_write_port_fifo(k, FIFO, (uint16_t)sizeof sent, sent) == 1);
  CHECK(korlix_read_port_fifo(k, FIFO, (uint16_t)sizeof sent, back) == 1);
  CHECK(memcmp(sent, back, sizeof sent) == 0);

  CHECK(korlix_write_port_wfifo(k, FIFO, 3, words) == 1);
  CHECK(korlix_read_port_wfifo(k, FIFO, 3, words_back) == 1);
  CHECK(memcmp(words, words_back, sizeof words) == 0);

  list[0].command = KORLIX_PC_WRITE;
  list[0].value = 0x42;
  list[0].port = FIFO;
  list[1].command = KORLIX_PC_READ;
  list[1].value = 0;
  list[1].port = FIFO;
  list[2].command = 0x0E; /* no such command */
  list[2].value = 0;
  list[2].port = FIFO;
  CHECK(korlix_port_control(k, list, 3) == 1);
  CHECK(list[0].command == (KORLIX_PC_WRITE | KORLIX_PC_DONE));
  CHECK(list[1].command == (KORLIX_PC_READ | KORLIX_PC_DONE));
  CHECK(list[1].value == 0x42);
  CHECK((list[2].command & KORLIX_PC_INVALID) != 0);
}

static void pins_and_signals(korlix_t* k) {
  uint16_t base = 0;
  uint8_t level = 9;
  uint8_t data = 0;
  uint8_t number = 0;

  CHECK(korlix_get_lpt_number(k, &number) == 1);
  CHECK(number == 1);
  CHECK(korlix_set_port_b(k, LPT1, 0x00) == 1);
  CHECK(korlix_set_pin(k, 2, 1) == 1); /* D0 */
  CHECK(korlix_set_pin(k, 9, 1) == 1); /* D7 */
  CHECK(korlix_get_port_b(k, LPT1, &data) == 1);
  CHECK(data == 0x81);
  CHECK(korlix_get_pin(k, 9, &level) == 1);
  CHECK(level == 1);
  CHECK(korlix_get_pin(k, 3, &level) == 1);
  CHECK(level == 0);
  /* The printer is ready, online and has paper. */
  CHECK(korlix_get_lpt_busy(k, &level) == 1 && level == 0);
  CHECK(korlix_get_lpt_paper_end(k, &level) == 1 && level == 0);
  /* GetLPTSlct is 1 while the select line is low: 0 means selected. */
  CHECK(korlix_get_lpt_slct(k, &level) == 1 && level == 0);
  CHECK(korlix_get_lpt_error(k, &level) == 1 && level == 0);
  CHECK(korlix_get_lpt_ackwl(k, &level) == 1);

  CHECK_FAILS(korlix_get_pin(k, 0, &level), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK_FAILS(korlix_set_pin(k, 18, 1), KORLIX_ERROR_INVALID_PARAMETER); /* ground */
  CHECK_FAILS(korlix_set_lpt_number(k, 3), KORLIX_ERROR_INVALID_PARAMETER); /* the table has two ports */
  CHECK(korlix_get_lpt_number(k, &number) == 1 && number == 1);
  CHECK(korlix_get_lpt_base(k, &base) == 1 && base == LPT1);
  CHECK(korlix_set_lpt_number(k, 2) == 1);
  CHECK(korlix_get_lpt_base(k, &base) == 1 && base == 0x278);
  CHECK(korlix_set_lpt_number(k, 1) == 1);
}

/* The Centronics handshake, byte by byte: wait while busy, data on the
 * pins, strobe. The strobe pulses one bit of the control register and
 * writes back the others from the library's copy of the register, which a
 * read of the register fills: read a control pin once before the first. */
static int wait_while_busy(korlix_t* k) {
  uint8_t busy = 1;
  long polls = 0;
  while (busy) {
    if (!korlix_get_lpt_busy(k, &busy) || ++polls > 1000000L) return 0;
  }
  return 1;
}

static int print_text(korlix_t* k, const char* text) {
  size_t i;
  uint8_t strobe = 0;
  if (!korlix_get_pin(k, 1, &strobe)) return 0;
  for (i = 0; text[i] != '\0'; ++i) {
    if (!wait_while_busy(k)) return 0;
    if (!korlix_set_port_b(k, LPT1, (uint8_t)text[i]) || !korlix_lpt_strobe(k)) return 0;
  }
  /* The last byte is on paper once the printer is ready again. */
  return wait_while_busy(k);
}

/* How many times a wire of a VCD file went low: its id from its $var line,
 * then the value changes "0<id>" on lines of their own. */
static long falling_edges(const char* path, const char* wire) {
  char line[256];
  char id[32] = "";
  char name[64];
  long edges = 0;
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  while (fgets(line, sizeof line, file) != NULL) {
    char code[32];
    if (sscanf(line, "$var wire 1 %31s %63s", code, name) == 2 && strcmp(name, wire) == 0) strcpy(id, code);
    if (id[0] != '\0' && line[0] == '0' && strncmp(line + 1, id, strlen(id)) == 0 && line[1 + strlen(id)] == '\n') {
      ++edges;
    }
  }
  fclose(file);
  return id[0] == '\0' ? -1 : edges;
}

static void printing(korlix_t* k, const char* waveform) {
  const char text[] = "Hello from C\r\n";
  char paper[64];
  uint32_t length = 0;

  CHECK(korlix_emulated_record_waveform(k, 1, waveform) == 1);
  CHECK_FAILS(korlix_emulated_record_waveform(k, 1, waveform), KORLIX_ERROR_BUSY);
  CHECK(strstr(korlix_error_detail(), "records a waveform already") != NULL);
  CHECK(print_text(k, text));
  CHECK(korlix_emulated_stop_waveform(k) == 1);
  CHECK(falling_edges(waveform, "nSTROBE") == (long)strlen(text));
  CHECK(korlix_emulated_printer_output(paper, sizeof paper, &length) == 1);
  CHECK(length == strlen(text));
  if (length != strlen(text)) fprintf(stderr, "printed %lu bytes: %.*s\n", (unsigned long)length, (int)length, paper);
  CHECK(memcmp(paper, text, strlen(text)) == 0);
  CHECK_FAILS(korlix_emulated_printer_output(paper, 3, &length), KORLIX_ERROR_INSUFFICIENT_BUFFER);
  CHECK(length == strlen(text));
}

static void disk_and_keyboard(korlix_t* k) {
  korlix_hdd_info info;
  memset(&info, 0x7F, sizeof info);
  info.size = 0;
  CHECK_FAILS(korlix_get_hdd_info(k, 0, 1, &info), KORLIX_ERROR_INVALID_PARAMETER);
  CHECK(info.model[0] == 0x7F);
  info.size = sizeof info;
  CHECK(korlix_get_hdd_info(k, 0, 1, &info) == 1);
  CHECK(info.size == sizeof info);
  CHECK(strlen(info.model) > 0 && strlen(info.model) <= 40);
  CHECK(info.cylinders != 0 && info.heads != 0 && info.sectors_per_track != 0);
  CHECK(info.revision[8] == '\0' && info.serial_number[20] == '\0');
  if (korlix_edition() == 'A') {
    CHECK_FAILS(korlix_get_hdd_info(k, 0, 0, &info), KORLIX_ERROR_NOT_SUPPORTED);
    CHECK(korlix_put_scan_code(k, 0x1E) == 1);
  } else {
    CHECK(korlix_get_hdd_info(k, 0, 0, &info) == 1);
    CHECK_FAILS(korlix_put_scan_code(k, 0x1E), KORLIX_ERROR_NOT_SUPPORTED);
  }
}

/* The waveform goes to the file named by the first argument, or beside the
 * program's working directory. */
int main(int argc, char** argv) {
  const char* waveform = argc > 1 ? argv[1] : "c_interface_test.vcd";
  korlix_t* k;
  uint8_t flag = 9;

  CHECK(strcmp(korlix_version(), "0.1.0") == 0);
  CHECK(korlix_edition() == 'A' || korlix_edition() == 'B');
  k = korlix_create();
  CHECK(k != NULL);
  if (k == NULL) return 1;

  closed_link_refuses_everything(k);
  null_arguments_are_refused(k);
  CHECK(korlix_open_driver(k) == 1);
  CHECK(korlix_get_active_hw(k, &flag) == 1 && flag == 1);
  CHECK(korlix_get_hard_access(k, &flag) == 1 && flag == 1);

  single_ports(k);
  block_transfers(k);
  pins_and_signals(k);
  printing(k, waveform);
  disk_and_keyboard(k);

  /* The same through the process's own port instructions. */
  CHECK(korlix_set_hard_access(k, 0) == 1);
  CHECK(korlix_get_hard_access(k, &flag) == 1 && flag == 0);
  single_ports(k);
  CHECK(korlix_set_hard_access(k, 1) == 1);

  CHECK(korlix_close_driver(k) == 1);
  CHECK(korlix_get_active_hw(k, &flag) == 1 && flag == 0);
  korlix_destroy(k);
  korlix_destroy(NULL);

  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}

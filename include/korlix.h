/** \file
 * korlix.h: the TKorlix component as a flat C interface, for C programs and
 * for any language that calls C functions (Python's ctypes, MATLAB's
 * loadlibrary, LabVIEW, C\#'s P/Invoke).
 *
 * One library per edition: libkorlixc (edition B) and libkorlixc-a (edition
 * A, the one with korlix_put_scan_code); on Windows korlixc.dll and
 * korlixc-a.dll. Both export the same names.
 *
 * Calling convention: cdecl everywhere (on 32-bit Windows too, where the
 * names carry no decoration). Every integer has a fixed width; the texts are
 * 8-bit and end with NUL.
 *
 * Errors: every operation returns 1 when it did what it was asked and 0 when
 * it did not; korlix_last_error() gives the Win32 error code of the calling
 * thread's last call (0 after one that succeeded) and korlix_error_text()
 * says it in words. A read that fails leaves its output untouched: no made-up
 * value is ever passed off as one read. Operations on a link that is not
 * open fail with KORLIX_ERROR_NOT_READY, invalid arguments (a null pointer,
 * a pin or LPT number out of range) with KORLIX_ERROR_INVALID_PARAMETER.
 *
 * A korlix_t is one TKorlix: use it from one thread at a time. The process's
 * platform is chosen as for the C++ component: the embedded emulated PC by
 * default, the machine's own ports with KORLIX_PLATFORM=host.
 *
 * The interface is C89: it compiles as C89, C99 and C++.
 */
#ifndef KORLIX_H
#define KORLIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KORLIX_BUILDING_C_API)
#define KORLIX_C_API __declspec(dllexport)
#else
#define KORLIX_C_API __declspec(dllimport)
#endif
#define KORLIX_C_CALL __cdecl
#elif defined(__GNUC__)
#define KORLIX_C_API __attribute__((visibility("default")))
#define KORLIX_C_CALL
#else
#define KORLIX_C_API
#define KORLIX_C_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One TKorlix object. Opaque: made by korlix_create, ended by korlix_destroy. */
typedef struct korlix_object korlix_t;

/** \name Win32 error codes
 * The Win32 error codes this interface gives: every code a call can fail
 * with, korlix_error_text's words for each.
 * @{ */
#define KORLIX_ERROR_SUCCESS 0
#define KORLIX_ERROR_INVALID_FUNCTION 1
#define KORLIX_ERROR_FILE_NOT_FOUND 2
#define KORLIX_ERROR_PATH_NOT_FOUND 3
#define KORLIX_ERROR_ACCESS_DENIED 5
#define KORLIX_ERROR_INVALID_HANDLE 6
#define KORLIX_ERROR_NOT_ENOUGH_MEMORY 8
#define KORLIX_ERROR_INVALID_DATA 13
#define KORLIX_ERROR_BAD_UNIT 20
#define KORLIX_ERROR_NOT_READY 21
#define KORLIX_ERROR_WRITE_FAULT 29
#define KORLIX_ERROR_GEN_FAILURE 31
#define KORLIX_ERROR_SHARING_VIOLATION 32
#define KORLIX_ERROR_NOT_SUPPORTED 50
#define KORLIX_ERROR_INVALID_PARAMETER 87
#define KORLIX_ERROR_CALL_NOT_IMPLEMENTED 120
#define KORLIX_ERROR_SEM_TIMEOUT 121
#define KORLIX_ERROR_INSUFFICIENT_BUFFER 122
#define KORLIX_ERROR_BUSY 170
#define KORLIX_ERROR_BAD_EXE_FORMAT 193
#define KORLIX_ERROR_INVALID_IMAGE_HASH 577
#define KORLIX_ERROR_NOACCESS 998
#define KORLIX_ERROR_SERVICE_REQUEST_TIMEOUT 1053
#define KORLIX_ERROR_SERVICE_DISABLED 1058
#define KORLIX_ERROR_SERVICE_DOES_NOT_EXIST 1060
#define KORLIX_ERROR_SERVICE_MARKED_FOR_DELETE 1072
#define KORLIX_ERROR_IO_DEVICE 1117
#define KORLIX_ERROR_DRIVER_BLOCKED 1275
#define KORLIX_ERROR_PRIVILEGE_NOT_HELD 1314
/** @} */

/** One element of a port command list (korlix_port_command): 4 bytes, the
 * layout of TPortCommand. */
typedef struct korlix_port_command {
  uint8_t command; /**< in: a KORLIX_PC_ code; out: the code with status flags */
  uint8_t value;   /**< the byte to write, the bits, the mask, or what was read */
  uint16_t port;   /**< the I/O port; KORLIX_PC_DELAY: microseconds */
} korlix_port_command;

/** \name Port command codes
 * What an element of a port command list does: korlix_port_command's
 * command, its low four bits (KORLIX_PC_CODE_MASK).
 * @{ */
#define KORLIX_PC_NOP 0          /**< nothing */
#define KORLIX_PC_READ 1         /**< reads the port's byte into value */
#define KORLIX_PC_WRITE 2        /**< writes value to the port */
#define KORLIX_PC_SET_BITS 3     /**< reads the port and writes it back with the bits of value set */
#define KORLIX_PC_CLEAR_BITS 4   /**< reads the port and writes it back with the bits of value clear */
#define KORLIX_PC_WAIT_SET 5     /**< polls the port until a bit of the mask in value is set */
#define KORLIX_PC_WAIT_CLEAR 6   /**< polls the port until every bit of the mask in value is clear */
#define KORLIX_PC_DELAY 7        /**< waits port microseconds */
#define KORLIX_PC_CODE_MASK 0x0F /**< the code's bits in command */
/** @} */

/** \name Port command status flags
 * What the driver adds to the command of an element it handled.
 * @{ */
#define KORLIX_PC_DONE 0x80      /**< carried out; with KORLIX_PC_TIMEOUT, a wait that gave up after its 10 ms */
#define KORLIX_PC_TIMEOUT 0x40   /**< alone: not carried out, the list's 100 ms were spent */
#define KORLIX_PC_SKIPPED 0x20   /**< not carried out: an element before it stopped the list */
#define KORLIX_PC_INVALID 0x10   /**< an unknown code: not carried out, and the list stops there */
/** @} */

/** An IDE disk's identification (THDDInfo), its texts as the drive stores
 * them (blanks kept) and ended with NUL. The caller sets size to
 * sizeof(korlix_hdd_info) before the call: a later korlix may add fields at
 * the end, and fills only those a caller's record has room for. */
typedef struct korlix_hdd_info {
  uint32_t size;
  char model[41];
  char serial_number[21];
  char revision[9];
  uint8_t no_double_word_io;
  uint16_t buffer_type;
  uint32_t buffer_size;
  uint16_t ecc_bytes;
  uint16_t max_multiple_sectors;
  uint16_t cylinders;
  uint16_t heads;
  uint16_t sectors_per_track;
} korlix_hdd_info;

/** A parallel port the driver found (korlix_parallel_ports). */
typedef struct korlix_parallel_port {
  uint16_t base;          /**< data, status and control registers from here */
  uint16_t extended;      /**< the extended (ECP) registers, the ECR at +2; 0: none */
  uint8_t found_in;       /**< a KORLIX_FOUND_IN_ code */
  uint8_t lpt_number;     /**< 1 to 3 in the driver's LPT table; 0: not in it */
  uint8_t pci_bus;        /**< on a PCI bus: where ... */
  uint8_t pci_device;
  uint8_t pci_function;
  uint8_t held_elsewhere; /**< 1: another driver of the host kernel holds it (Linux's lp) */
  uint16_t pci_vendor;    /**< ... and what */
  uint16_t pci_device_id;
  int16_t parport;        /**< the host kernel's parportN; -1: none */
} korlix_parallel_port;

/** \name Where a parallel port was found
 * korlix_parallel_port's found_in.
 * @{ */
#define KORLIX_FOUND_IN_FIRMWARE_TABLE 1       /**< the BIOS's LPT table */
#define KORLIX_FOUND_IN_PCI_BUS 2              /**< a PCI or PCIe card */
#define KORLIX_FOUND_IN_FIRMWARE_DESCRIPTION 3 /**< what the firmware describes (PnP, ACPI) */
#define KORLIX_FOUND_IN_HOST_KERNEL 4          /**< the host kernel's parallel ports */
/** @} */

/** \name The library
 * @{ */
/** The library: its version ("0.1.0") and edition ('A' or 'B'). */
KORLIX_C_API const char* KORLIX_C_CALL korlix_version(void);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_edition(void);
/** @} */

/** \name Errors
 * @{ */
/** What the calling thread's last call failed with (0 after one that
 * succeeded), and the code's text ("ERROR_NOT_READY: the driver link is not
 * open"); the text is static. */
KORLIX_C_API uint32_t KORLIX_C_CALL korlix_last_error(void);
KORLIX_C_API const char* KORLIX_C_CALL korlix_error_text(uint32_t code);
/** The calling thread's last failure in the words of the call that failed,
 * with the driver's own words when it gave some:
 * "korlix_get_port_b: ERROR_ACCESS_DENIED (5): the driver refused the port:
 * ...; the driver says: GetPortB: port 0x0064 ...". Empty after a call that
 * succeeded. Valid until the thread's next korlix_ call. */
KORLIX_C_API const char* KORLIX_C_CALL korlix_error_detail(void);
/** @} */

/** \name The platform
 * @{ */
/** Chooses the process's platform in code, in place of the environment's
 * KORLIX_PLATFORM and KORLIX_HOST_PORTS: name "emulated" (the embedded
 * emulated PC), "host" (Linux: the machine's own ports) or "windows" (the
 * real system and its KORLIXHW.SYS); host_ports (NULL or "": none) the
 * ports the host platform opens besides the parallel ports it finds, as
 * KORLIX_HOST_PORTS lists them ("0x300-0x31f,0x2e8"), never more than the
 * administrator allows. Call it before anything else of korlix: once a call
 * has used the platform it fails with KORLIX_ERROR_BUSY. A name this build
 * lacks fails with KORLIX_ERROR_NOT_SUPPORTED, an unknown name or a list it
 * cannot read with KORLIX_ERROR_INVALID_PARAMETER. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_choose_platform(const char* name, const char* host_ports);
/** @} */

/** \name Life
 * @{ */
/** A new TKorlix (null when memory ran out), and its end: an open link is
 * closed first. korlix_destroy(NULL) does nothing. */
KORLIX_C_API korlix_t* KORLIX_C_CALL korlix_create(void);
KORLIX_C_API void KORLIX_C_CALL korlix_destroy(korlix_t* k);
/** @} */

/** \name The driver link
 * @{ */
/** Installs, starts or loads the driver as needed and opens the link (on
 * failure, with the error of the step that failed); closes it again and
 * undoes what the open did. The close always closes the link, and fails
 * (with the error that stopped it) when the driver's service could not be
 * stopped or removed as the open left it to be. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_open_driver(korlix_t* k);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_close_driver(korlix_t* k);
/** @} */

/** \name Properties
 * @{ */
/** ActiveHW: the link is open. HardAccess: 1 = ports through the
 * driver (the default once open), 0 = the process's own port instructions.
 * LPTNumber: the parallel port (1 to 3, as the BIOS table has them) the pin
 * and signal operations use. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_active_hw(korlix_t* k, uint8_t* active);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_hard_access(korlix_t* k, uint8_t* hard_access);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_set_hard_access(korlix_t* k, uint8_t hard_access);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_number(korlix_t* k, uint8_t* number);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_set_lpt_number(korlix_t* k, uint8_t number);
/** The base address (data register) of the port LPTNumber selects, as the
 * BIOS table lists it (0x378 when the driver could not map the table): a
 * program writes all eight data lines at once with korlix_set_port_b there,
 * where korlix_set_pin changes them one at a time. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_base(korlix_t* k, uint16_t* base);
/** @} */

/** \name Single ports
 * @{ */
/** One port, 8, 16 or 32 bits. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_port_b(korlix_t* k, uint16_t port, uint8_t* value);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_port_w(korlix_t* k, uint16_t port, uint16_t* value);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_port_l(korlix_t* k, uint16_t port, uint32_t* value);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_set_port_b(korlix_t* k, uint16_t port, uint8_t value);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_set_port_w(korlix_t* k, uint16_t port, uint16_t value);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_set_port_l(korlix_t* k, uint16_t port, uint32_t value);
/** @} */

/** \name Runs through one port
 * @{ */
/** Runs through one port: count bytes (fifo) or 16-bit words (wfifo). */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_read_port_fifo(korlix_t* k, uint16_t port, uint16_t count, void* buffer);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_write_port_fifo(korlix_t* k, uint16_t port, uint16_t count,
                                                          const void* buffer);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_read_port_wfifo(korlix_t* k, uint16_t port, uint16_t count, void* buffer);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_write_port_wfifo(korlix_t* k, uint16_t port, uint16_t count,
                                                           const void* buffer);
/** @} */

/** \name Port command lists
 * @{ */
/** A port command list, carried out by the driver in one request; each
 * element comes back with its status flags (see TPortCommand). */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_port_control(korlix_t* k, korlix_port_command* commands, uint16_t count);
/** @} */

/** \name The parallel port
 * @{ */
/** The parallel port's connector pins 1 to 17 (level 1 = high) and its
 * printer signals. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_pin(korlix_t* k, uint8_t pin, uint8_t* level);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_set_pin(korlix_t* k, uint8_t pin, uint8_t level);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_lpt_strobe(korlix_t* k);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_lpt_init(korlix_t* k);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_lpt_slct_in(korlix_t* k);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_lpt_autofd(korlix_t* k, uint8_t flag);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_ackwl(korlix_t* k, uint8_t* level);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_busy(korlix_t* k, uint8_t* level);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_paper_end(korlix_t* k, uint8_t* level);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_slct(korlix_t* k, uint8_t* level);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_lpt_error(korlix_t* k, uint8_t* level);
/** @} */

/** \name Devices
 * @{ */
/** Drive index's identification (`info->size` set by the caller; a size
 * smaller than this header's record fails with
 * KORLIX_ERROR_INVALID_PARAMETER). plain_index 1 sends the index as it is;
 * 0 (edition B only) asks the driver to count only the drives present.
 * Edition A sends the index as it is and refuses plain_index 0 with
 * KORLIX_ERROR_NOT_SUPPORTED. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_get_hdd_info(korlix_t* k, uint8_t index, uint8_t plain_index,
                                                       korlix_hdd_info* info);

/** One keyboard scan code into the keyboard controller, as if the keyboard
 * had sent it. Edition A; edition B fails with KORLIX_ERROR_NOT_SUPPORTED. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_put_scan_code(korlix_t* k, uint8_t scan_code);
/** @} */

/** \name Parallel ports found, and triggers
 * @{ */
/** The parallel ports the driver found, on the open link, in its order:
 * copies up to capacity records and sets `*count` to how many there are; a
 * capacity too small fails with KORLIX_ERROR_INSUFFICIENT_BUFFER (the count
 * set, nothing copied). ports may be NULL when capacity is 0. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_parallel_ports(korlix_t* k, korlix_parallel_port* ports, uint32_t capacity,
                                                         uint32_t* count);

/** What the system owns among the three ports from base, in words ("the
 * keyboard controller (8042)"), or NULL when nothing. */
KORLIX_C_API const char* KORLIX_C_CALL korlix_system_port_owner(uint16_t base);

/** Chooses the parallel port korlix_pulse drives by its base address: a port
 * the driver found, or, with force 1, any address none of whose three
 * registers the system owns (korlix_system_port_owner). base 0 goes back to
 * the port of the LPT number, the default. Another address fails with
 * KORLIX_ERROR_INVALID_PARAMETER; korlix_parallel_ports lists those found. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_select_parallel_port(korlix_t* k, uint16_t base, uint8_t force);

/** A trigger: value on the chosen parallel port's data lines in one write,
 * held seconds (0 to 60; the last 2 ms, or all of a shorter width, by
 * polling a monotonic counter rather than sleeping), then rest (0 for the
 * usual return to zero). `*achieved` (unless NULL) is the width held, from
 * the first write's return to the second's. A width that is negative, not
 * finite or over 60 s fails with KORLIX_ERROR_INVALID_PARAMETER. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_pulse(korlix_t* k, uint8_t value, double seconds, uint8_t rest,
                                                double* achieved);
/** @} */

/** \name The emulated PC's printer
 * @{ */
/** The embedded emulated PC, when it is the process's platform (the default):
 * what its printer at LPT1 has printed so far. Copies up to size bytes and
 * sets `*length` to the whole output's length; a buffer too small fails with
 * KORLIX_ERROR_INSUFFICIENT_BUFFER (the length is set, nothing copied). On
 * any other platform: KORLIX_ERROR_NOT_SUPPORTED. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_emulated_printer_output(char* buffer, uint32_t size, uint32_t* length);
/** @} */

/** \name The emulated PC's waveforms
 * @{ */
/** The emulated PC: writes the pins of its parallel port lpt (1 to 3) as a
 * Value Change Dump (VCD) to the file at path, for GTKWave, PulseView or
 * sigrok-cli: one wire per signal pin (nSTROBE, D0..D7, nACK, BUSY,
 * PAPER_END, SELECT, nAUTOFEED, nERROR, nINIT, nSELECTIN), times in
 * microseconds of the machine's clock. Every later call on k brings the
 * file up to date; the port's log holds 4096 changes, so one call that
 * moves more pins than that (a long FIFO run to the data port) loses some.
 * korlix_emulated_stop_waveform (or korlix_destroy) ends the file and fails
 * with KORLIX_ERROR_WRITE_FAULT when it could not be written or changes were
 * lost (the file marks where). Starting fails with KORLIX_ERROR_BUSY while k
 * records, KORLIX_ERROR_INVALID_PARAMETER for a port the machine does not
 * have, KORLIX_ERROR_PATH_NOT_FOUND when the file cannot be made, and
 * KORLIX_ERROR_NOT_SUPPORTED on any other platform. */
KORLIX_C_API int32_t KORLIX_C_CALL korlix_emulated_record_waveform(korlix_t* k, uint8_t lpt, const char* path);
KORLIX_C_API int32_t KORLIX_C_CALL korlix_emulated_stop_waveform(korlix_t* k);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* KORLIX_H */

/*
 * libkiv: the update client library.
 *
 * The library asks an update master server for the file set of a device, downloads the files from
 * several download hosts at once, keeps a resumable session on disk, and hands the files back byte
 * by byte. Usable from C99 and from C++.
 *
 * Calling rules
 * - Call every function from one thread at a time: the file-list storage and the read position of
 *   the byte functions are shared state.
 * - Call kiv_init first; between kiv_init (999) and kiv_shutdown the other functions act on the
 *   library instance. Without an instance the status functions return 1003 (kiv_get_file_list also
 *   gives the empty-set outputs), the byte functions 0xFFFFFFFF, completion and speed 0, the mode
 *   getters false, and the setters and kiv_remove_log do nothing.
 * - A null string argument or out-pointer gives 1003 and nothing is written. A null file_mask
 *   selects every file. A commercial reference longer than 996 bytes gives 1003 (1000 from
 *   kiv_get_session_availability); so does a request whose message to the server would exceed 8200
 *   bytes.
 *
 * Asynchronous requests: kiv_request_fileset_info, kiv_request_download_start,
 * kiv_request_session_resume and kiv_request_session_delete return at once: 999 means the request
 * runs; poll kiv_get_request_status until it gives 999, 80 (after a stop) or 1000 and above
 * (failure; kiv_get_status_msg gives the text). Only one request runs at a time; the others give
 * 1012. A request also gives 1012, although no request seems to run:
 * - after kiv_request_download_stop, until the download threads are at rest;
 * - after a refused download authorisation (status 1017): the library asks the server again every
 *   10 s, and every request gives 1012 until kiv_request_download_stop.
 * kiv_request_download_stop is never refused.
 *
 * Synchronous calls: all the others. kiv_get_session_availability, kiv_get_session_obsolescence
 * and kiv_request_session_purge_all read or remove files in the caller's thread.
 *
 * Storage: the arrays and strings that kiv_get_file_list hands out belong to the library and stay
 * valid until the next kiv_get_file_list call; the texts of kiv_get_status_msg are static. The
 * caller never frees or writes them.
 *
 * Configuration: the library reads <folder>/kivdll.ini, where <folder> is the folder compiled in
 * (KIV_CONFIG_DIR) unless the environment variable KIV_CONFIG_DIR names another one when kiv_init
 * runs (installers and tests use it). The defaults of "LogFile", "SessionRepository" and "KeyFile"
 * lie in the same folder. The key file must be a regular file not writable by group or others;
 * kiv_init returns 1010 when it is missing or refused. The library never creates the session
 * repository folder: the installer or the caller does.
 *
 * Security: every chunk is checked against a SHA-1 digest that comes over the same channel as the
 * data, so the library does not authenticate the software it downloads. The caller must verify the
 * downloaded software (for example with a vendor signature) before it installs it.
 */
#ifndef KIV_H
#define KIV_H

#include <stdbool.h>

#include "kivstatus.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates and starts the instance: 999; 1002 when one exists; 1010 key file missing or refused;
 * 1011 a worker could not be started; 10002 out of memory. Synchronous. */
tKIVStatus kiv_init(int log_mode, int debug_mode);
/* Stops and destroys the instance. Always 999. Synchronous (waits for the workers). */
tKIVStatus kiv_shutdown(void);
/* Asynchronous: file set of the device; the current session receives it. */
tKIVStatus kiv_request_fileset_info(const char* file_set_type, const char* commercial_reference);
/* The status last posted by the library. */
tKIVStatus kiv_get_request_status(void);
/* Asynchronous: downloads the files selected by file_mask. The mask is a byte array, not a string:
 * one byte per file of kiv_get_file_list, in list order, non-zero selects (0x80 to 0xFF included),
 * zero leaves the file out. The library reads exactly file_nb bytes, so the caller passes at least
 * that many; a shorter mask is read past its end. NULL selects all. A selection without any chunk
 * (nothing selected, or only empty files) is complete at once: 999, the status 999 and completion
 * 1000 before the call returns, and nothing is asked of the server. 1002 when the current session
 * holds no file set; 10001 when a new session cannot be stored. */
tKIVStatus kiv_request_download_start(const char* imei, const char* model, const char* commercial_reference,
                                      const char* file_mask);
/* Progress of the selected chunks in per mille, 0 to 1000 (1000 after a download start whose selection
 * holds no chunk). */
int kiv_get_request_completion_status(void);
/* Bytes per second received over the last full second. */
float kiv_download_speed(void);
/* Stops the download (status 80); never refused; 999. */
tKIVStatus kiv_request_download_stop(void);
/* The current file set: 999, or 1002 with file_nb 0, NULL pointers and global_version 0xFFFFFFFF. */
tKIVStatus kiv_get_file_list(unsigned int* file_nb, char** description, char*** filename_list,
                             unsigned int** file_size, unsigned int** file_version, unsigned int* global_version);
/* First byte (0 to 255) of the file at position fileid of the file list; 0xFFFFFFFF on failure. */
unsigned int kiv_get_first_sw_byte(unsigned int fileid);
/* Next byte of that file; 0xFFFFFFFF after the last byte or on failure. */
unsigned int kiv_get_next_sw_byte(void);
/* 999 when a stored session of that reference exists, else 1000. Synchronous. */
tKIVStatus kiv_get_session_availability(const char* commercial_reference);
/* Asynchronous: makes the stored session of that reference the current one. */
tKIVStatus kiv_request_session_resume(const char* commercial_reference);
/* 999 when the stored session's global version is below the current one's, 1000 when not, or the
 * load's failure status. Synchronous. */
tKIVStatus kiv_get_session_obsolescence(const char* sw_com_ref, unsigned int file_nb, char** filename_list,
                                        const unsigned int* file_size, const unsigned int* file_version,
                                        unsigned int global_version);
/* Asynchronous: removes the stored session of that reference, current or not. */
tKIVStatus kiv_request_session_delete(const char* commercial_reference);
/* Removes the library's files from the session repository: 999, or 1002 when it cannot be listed.
 * Synchronous; call it while no request runs. */
tKIVStatus kiv_request_session_purge_all(void);
void kiv_set_debug_mode(int mode);
void kiv_set_log_mode(int mode);
bool kiv_get_debug_mode(void);
bool kiv_get_log_mode(void);
/* Deletes the log file and starts a new one. */
void kiv_remove_log(void);
/* *msg = the static English text of status; 999, or 1003 when msg is NULL. Works at any time. */
tKIVStatus kiv_get_status_msg(tKIVStatus status, char** msg);

#ifdef __cplusplus
}
#endif

#endif

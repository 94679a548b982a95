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
 * (failure; kiv_get_status_msg gives the text). A download whose hosts cannot serve it never gets
 * there by itself: see the pause cycle below. Only one request runs at a time; the others give
 * 1012. A request also gives 1012, although no request seems to run:
 * - after kiv_request_download_stop, until the download threads are at rest;
 * - after a failed download authorisation (status 1017 when refused by an EndCom or the link
 *   closed, 1007 after a reset or a message of a wrong code, 1016 when unanswered; see Time-outs):
 *   the library asks the server again every 10 s, and every request gives 1012 until
 *   kiv_request_download_stop.
 * kiv_request_download_stop is never refused.
 *
 * Time-outs of the update master's link (the library's own, not settable): a connection that is
 * refused fails at once with 1004, one that is neither made nor refused after 45 s (1004). Each
 * message then waits for its answer and is sent again at most 10 times: 10 s a wait for the
 * handshake and the file-set request, 60 s for the download authorisation. So a master that stays
 * silent, or sends less than a whole packet, ends a file-set request after 110 s with 1016; one that
 * answers the handshake at its last moment and then stays silent, after at most 45 + 110 + 110 =
 * 265 s. An authorisation attempt ends the same way, after 110 s of silence or at most
 * 45 + 110 + 660 = 815 s (1016), and sends that would block add at most 14 s to a step. A failed
 * authorisation does not end the download request: its status is posted, the library asks again
 * 10 s later, and so on until kiv_request_download_stop. A whole packet that fails the transport's
 * checks (its checksum, its size or its index; a master sending random bytes) ends the request at
 * once with 1007, a log line saying which check failed; a master that closes the connection, with
 * 1017; one that resets it (a read error on the link), at once with 1007. A master whose answer to
 * the handshake's challenge does not check (other keys, or a master that echoes the library's own
 * message) ends it with 1005, as a server that asks for an upgrade does: the library cannot tell a
 * server of another key generation from an impostor; the log says "Failed to verify the answer
 * from the challenge" or "Returned challenge doesn't match expected result".
 *
 * Room in the repository, counted in blocks of its file system (B bytes a block: 4,096 on most, a
 * page on a tmpfs), every file rounded up to whole blocks. A new session takes:
 * - for every chunk of a selected file, three share files of 65,582 bytes. A file of S bytes has
 *   ceil(S / 65,536) chunks (an empty file none), so a file of one byte takes as much room as one of
 *   65,536 bytes;
 * - its description, D files of 65,582 bytes: D = ceil((d + 4) / 65,549), where d is 66 bytes for
 *   every chunk of every file of the set, selected or not, plus 21 bytes and the name's length for
 *   every file, plus the lengths of the commercial reference and of the set's description, plus 14,
 *   rounded up to a multiple of 8 (one description file holds some 990 chunks);
 * - the lock file ".kiv.lock": one block.
 * In all, ((3 x selected chunks + D) x ceil(65,582 / B) + 1) x B bytes. On 4 KiB blocks a share
 * file takes 69,632 bytes, so a selected chunk takes 208,896 bytes: 3.19 times the bytes of a large
 * file, but 41.8 times those of a 5,000-byte file. A file system that keeps folder entries in
 * blocks (ext4, for one) needs those on top, some 52 bytes a file; a tmpfs does not. The description
 * is written once, at the download start, and each file through a temporary one renamed over it,
 * so the need does not grow during the download. A resumed session needs room only for the chunks
 * it lacks. A download start that does not resume the stored session of its reference (the current
 * file set came from kiv_request_fileset_info, not from kiv_request_session_resume) deletes that
 * stored session first, in the caller's thread and as kiv_request_session_delete does (its note
 * first: a process that ends meanwhile leaves the rest to the next kiv_init), so its room is given
 * back and a reference never holds more than one session's files. A download started again under
 * another reference moves the session there: the old reference's description goes once the new
 * one is stored. A disk that fills ends the download with
 * 10003 (a read-only one with 10005): one ERROR line names the repository and the cause, another the
 * end of the download; the stored session keeps every chunk saved before, and a resume once there is
 * room goes on from there. Reading the files back and deleting need no room.
 *
 * Synchronous calls: all the others. kiv_get_session_availability, kiv_get_session_obsolescence
 * and kiv_request_session_purge_all read or remove files in the caller's thread.
 *
 * Storage: the arrays and strings that kiv_get_file_list hands out belong to the library and stay
 * valid until the next kiv_get_file_list call; the texts of kiv_get_status_msg are static. The
 * caller never frees or writes them.
 *
 * A new file set: the answer to kiv_request_fileset_info replaces the current file list at once,
 * while the caller may be polling (kiv_get_file_list gives the old list or the new one, never a
 * mix). The chunks downloaded for the old list go with it (their files at the next download start,
 * which stores the new set afresh, also over a resumed session). A read in progress ends then: the
 * next kiv_get_next_sw_byte returns 0xFFFFFFFF although fewer than file_size bytes were read, and
 * an ERROR line in the log says so. A caller therefore counts the bytes it reads against the size
 * kiv_get_file_list gave, and downloads and reads the new set afresh.
 *
 * Repository ownership: one process at a time uses a session repository. The library holds an
 * advisory lock (flock) on the file ".kiv.lock" in the repository from kiv_init until
 * kiv_shutdown; when the folder does not exist yet at kiv_init, from the first request that uses it
 * (kiv_request_download_start, kiv_request_session_resume, kiv_request_session_delete,
 * kiv_request_session_purge_all, kiv_get_session_obsolescence). While another process holds the lock,
 * kiv_init and those requests return 10001 (eKS_DirectoryAuthorizationError) with an ERROR line
 * that names the repository. kiv_request_session_purge_all leaves the lock file in place. Writes cut
 * short by the end of a process ("<name>.tmp-" and six hex digits) are removed when the lock is
 * taken, and a session's own ones by its resume and its delete.
 *
 * The pause cycle: a download that no host can serve never ends by itself. After a chunk failed
 * more than 10 times, or when no host is left for a chunk, the download pauses: status 85
 * (eKS_TemporaryPaused, "Temporarily Paused"), the download threads stopped. 30 s later it resumes
 * by itself, with the statuses of a renewed authorisation (15 to 55, then 99) when the
 * authorisation ends within 300 s, else 90; and it pauses again while the hosts still fail. So with
 * every host gone, stalled or sending tampered data, the status alternates between 85 and 90 (or
 * 99) and the completion stays where it is, for as long as the caller waits. A caller that wants an
 * end keeps its own deadline and calls kiv_request_download_stop (status 80); the stored session
 * keeps what was downloaded, and a later kiv_request_session_resume and download start go on from
 * there.
 *
 * Stored sessions: a stored description that cannot be read (a block that fails its checksum, as a
 * changed or cut block does, 1018; an empty block or a description that does not hold together,
 * 1019; a later block missing, or a link to nothing in a block's place, 1013; a block that is not a
 * regular file, a symlink loop included, 10008) is moved aside (its blocks renamed with ".corrupt")
 * and logged by whichever call meets it first (kiv_request_session_resume,
 * kiv_request_session_delete, kiv_get_session_obsolescence), which answers with that status; a
 * delete of it answers 999. The reference is then free for a new download. A chunk share that is
 * there but is not a regular file (a FIFO, a folder, a link to nothing) or cannot be opened is
 * moved aside (renamed with ".corrupt", a WARNING names it) by kiv_request_session_resume, and its
 * chunk is fetched again by the next download start. Every file of the repository is opened
 * without blocking, so a FIFO or a device there never holds a call up.
 *
 * A delete cut short: kiv_request_session_delete notes the session's files in the repository (a
 * file named as the description's first block with ".delete" added), removes the description, then
 * the chunk files, then the note. A kiv_shutdown during the delete, even straight after its 999,
 * stops it once the note is written; when kiv_shutdown gives up waiting for it (the 5 s) or the
 * process ends meanwhile, files of it stay (its description too when the delete had not reached it:
 * kiv_get_session_availability may answer 999 until then); the next kiv_init on that repository
 * removes them before it returns, with an INFO line that counts them. Nothing else does it (a later
 * delete, resume or download does not), so a caller that ends a delete that way calls kiv_init
 * again before it counts on the room. A note that does not read back whole is never acted on: it
 * stays, with a WARNING, until kiv_request_session_purge_all. A note that cannot be removed at the
 * end of its delete (no rights, say) makes the delete answer that status, with an ERROR line: left
 * there, it would take the blocks of the next description stored under the reference at the next
 * kiv_init. So does a file of the session that is there and cannot be removed (an input/output
 * error, say): the delete answers its status and leaves its note, which names what stays. The next
 * kiv_init finishes such a note, and so does the next delete or fresh download start of the
 * reference before anything else (a delete that finds nothing more then answers 999); a start
 * refuses to store anything while it stays.
 *
 * Configuration: the library reads <folder>/kivdll.ini, where <folder> is the folder compiled in
 * (KIV_CONFIG_DIR) unless the environment variable KIV_CONFIG_DIR names another one when kiv_init
 * runs (installers and tests use it). The defaults of "LogFile", "SessionRepository" and "KeyFile"
 * lie in the same folder. A syntax error in it is reported by one line on stderr ("Syntax error
 * encountered while parsing Config File at line L, column C."), not in the log; that line sets
 * nothing and the others are read. The key file must be a regular file not writable by group or
 * others; kiv_init returns 1010 when it is missing or refused. The library never creates the
 * session repository folder: the installer or the caller does; "/x/repo/" names the same repository
 * as "/x/repo". A log file that is not a regular file (a FIFO, a device, a symlink loop) is refused
 * with one line on stderr, and nothing is logged. "SUMServicePort" and "SUDHServicePort" must be
 * numbers from 1 to 65535; anything else is logged as a WARNING that names the setting, and the
 * default (30007, 30008) is used.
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
 * 1011 a worker could not be started; 10001 the session repository is held by another process
 * (see Repository ownership); 10002 out of memory. Synchronous; finishes first any delete cut short
 * on the repository (see A delete cut short). */
tKIVStatus kiv_init(int log_mode, int debug_mode);
/* Stops and destroys the instance. Always 999. Synchronous: waits for the library's threads, at most
 * 5 s in all (the waits for every thread share it); a thread still running then is left to end by
 * itself with what it uses, and a delete it was doing is finished by the next kiv_init. */
tKIVStatus kiv_shutdown(void);
/* Asynchronous: file set of the device; the current session receives it. Ends with 999, or:
 * - 1004, 1005, 1007, 1016, 1017: the update master's link failed (see Time-outs); 1007 also for a
 *   message whose code is not the one awaited, at the handshake too, and 1017 for an EndCom from the
 *   master in place of an answer, at the handshake too (1005 when its reason asks for an upgrade);
 * - 1006: the server has no software for the request (its EndCom says so at the file-set answer);
 *   1005 also when it asks for an upgrade;
 * - 1009: an answer that does not hold together (a file record past the end of the message, a file
 *   id twice, a chunk count other than the size needs: ceil(size / 65,536), none for an empty file);
 * - 1010: a "SessionRepository" that is not a folder (a regular file, a FIFO, a symlink loop), with
 *   an ERROR line that names it, as the configuration fault it is (kiv_get_session_obsolescence
 *   answers 10009, a resume or a delete ends with 10009, kiv_request_session_purge_all answers 1002
 *   and the download start 10001); a repository that does not exist yet does not, but the download
 *   start then answers 10001;
 * - 10001, 10004, 10008: the repository cannot be searched (no rights, a path too long for the file
 *   system, another file-system error) when the chunks' file names are drawn; 10002 out of memory.
 * The answer comes in one message of at most 8200 bytes: 6 bytes, the set's description and a zero
 * byte, then for each file its name, a zero byte and 20 bytes. So a file set holds at most (8193 -
 * description length) / (21 + name length) files of names that long: 372 of one-character names
 * without a description, 327 of four characters beside an 18-character description. A larger set
 * cannot be sent; an answer cut short ends with 1009. An answer that names no file ends with 999;
 * kiv_get_file_list then answers 1002, and so does kiv_request_download_start. */
tKIVStatus kiv_request_fileset_info(const char* file_set_type, const char* commercial_reference);
/* The status last posted by the library, 1003 without an instance. What a caller polls:
 *   status  name                  when
 *      1    eKS_Initialized       after kiv_init, before the first request
 *     10    eKS_Starting          file set: the request is accepted (posted before the call returns)
 *     20    eKS_Connecting        file set: connecting to the update master
 *     30    eKS_Connected         file set: connected, and again once the handshake is done;
 *                                 authorisation: connected
 *     40    eKS_Sending           file set: the request is built
 *     50    eKS_Waiting           file set: the request is sent, its answer awaited
 *     15    eKS_Starting_Auth     download start that asks for an authorisation (posted before the
 *                                 call returns), and each renewal or new attempt of it
 *     25    eKS_Connecting_Auth   authorisation: connecting to the update master
 *     35    eKS_Connected_Auth    authorisation: the handshake is done
 *     45    eKS_Sending_Auth      authorisation: the request is built
 *     55    eKS_Waiting_Auth      authorisation: the request is sent, its answer awaited
 *     99    eKS_Authorized        authorisation granted: the download runs (the completion rises)
 *     90    eKS_Downloading       download start, or the end of a pause, on a still valid
 *                                 authorisation: the download runs
 *     85    eKS_TemporaryPaused   no host can serve the download: it resumes by itself 30 s later
 *                                 (the pause cycle)
 *     95    eKS_Processing        resume or delete: the request is accepted (posted before the
 *                                 call returns) and runs
 *     80    eKS_Paused            final: the download was stopped (kiv_request_download_stop)
 *    999    eKS_Ok                final: the request completed
 *  1000 up  failure               final, with the codes listed at each request; except a failed
 *                                 download authorisation (1004, 1005, 1007, 1009, 1016, 1017:
 *                                 1007 after a reset or a message of a wrong code, 1017 after an
 *                                 EndCom or a close), which the library asks again 10 s later (see
 *                                 the 1012 rule); a caller waits through them
 * 0 (eKS_Unknown) and 70 (eKS_Idle) are never given. A file-set request posts 10, 20, 30, 30, 40,
 * 50, then its end; a download start 15, 25, 30, 35, 45, 55, 99 (or 90), then 999 or its end. */
tKIVStatus kiv_get_request_status(void);
/* Asynchronous: downloads the files selected by file_mask. The mask is a byte array, not a string:
 * one byte per file of kiv_get_file_list, in list order, non-zero selects (0x80 to 0xFF included),
 * zero leaves the file out. The library reads exactly file_nb bytes, so the caller passes at least
 * that many; a shorter mask is read past its end. NULL selects all. A selection without any chunk
 * (nothing selected, or only empty files) is complete at once: 999, the status 999 and completion
 * 1000 before the call returns, and nothing is asked of the server. 1002 when the current session
 * holds no file set (none asked for, or a file-set request that ended 999 with no file); 10001 when
 * a new session cannot be stored; the status of a file-system failure that keeps the stored session
 * of that reference in place when it is to be deleted first (see Room in the repository; an ERROR
 * line says so, and nothing is stored); 1014 once a download of this instance has completed: the
 * downloader takes no further start, so the caller calls kiv_shutdown and kiv_init before the next
 * download (a stored session is then resumed or deleted as usual); 1012 while another request
 * runs. */
tKIVStatus kiv_request_download_start(const char* imei, const char* model, const char* commercial_reference,
                                      const char* file_mask);
/* Progress of the selected chunks in per mille, 0 to 1000 (1000 after a download start whose selection
 * holds no chunk). */
int kiv_get_request_completion_status(void);
/* Bytes per second received over the last full second. */
float kiv_download_speed(void);
/* Stops the download (status 80) at any stage, the authorisation included: no status of the stopped
 * download follows the 80. Never refused; 999. */
tKIVStatus kiv_request_download_stop(void);
/* The current file set: 999, or 1002 with file_nb 0, NULL pointers and global_version 0xFFFFFFFF (no
 * file set yet, or a file-set request that ended 999 with no file). */
tKIVStatus kiv_get_file_list(unsigned int* file_nb, char** description, char*** filename_list,
                             unsigned int** file_size, unsigned int** file_version, unsigned int* global_version);
/* First byte (0 to 255) of the file at position fileid of the file list; 0xFFFFFFFF on failure. */
unsigned int kiv_get_first_sw_byte(unsigned int fileid);
/* Next byte of that file; 0xFFFFFFFF after the last byte, on failure, or once a new file set has
 * replaced the list (see A new file set). */
unsigned int kiv_get_next_sw_byte(void);
/* 999 when a stored session of that reference exists (the first block of its description is
 * there, readable or not), else 1000. Synchronous. */
tKIVStatus kiv_get_session_availability(const char* commercial_reference);
/* Asynchronous: makes the stored session of that reference the current one, as it was stored: its
 * file set, versions included, and the chunks it holds. The library cannot tell whether the server
 * still serves those files: a chunk is asked for by file id and place alone and carries no version,
 * so a session resumed after the server changed its files completes (999, 1000 per mille) with
 * chunks of both versions, and nothing reports it. A caller therefore asks for the file set first
 * (kiv_request_fileset_info), then kiv_get_session_obsolescence; when that answers 999 it deletes the
 * stored session (kiv_request_session_delete) and downloads the file set just received
 * (kiv_request_download_start) instead of resuming, as examples/kiv_example.c does. The server must
 * therefore raise the global version whenever it changes any file's bytes: files changed under the
 * same global version cannot be told apart from the stored ones. Ends with 999, or 1013 when no
 * session of that reference is stored, or with the status of a stored description that cannot be
 * read (see Stored sessions). */
tKIVStatus kiv_request_session_resume(const char* commercial_reference);
/* 999 when the stored session's global version differs from the current session's (the file set of
 * the last kiv_request_fileset_info), above or below it (a rollback), 1000 when they are equal, or the
 * load's failure status (1013 when no session of that reference is stored). Only the global versions are compared: the file arguments are not read, so
 * files changed under the same global version are not seen (a server must raise the version whenever
 * its files change), and while the current session holds no file set the answer is 1000.
 * Synchronous. */
tKIVStatus kiv_get_session_obsolescence(const char* sw_com_ref, unsigned int file_nb, char** filename_list,
                                        const unsigned int* file_size, const unsigned int* file_version,
                                        unsigned int global_version);
/* Asynchronous: removes the stored session of that reference, current or not: every file its
 * description names and, for the current session, every file it holds. Ends with 999 (also
 * when its description cannot be read and is moved aside), 1013 when no session of that reference
 * is stored, or the status of a file-system failure that leaves its files (or its note: see A delete
 * cut short) in place. Cut short by kiv_shutdown or the end of the process, it is finished by the
 * next kiv_init (see A delete cut short). */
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

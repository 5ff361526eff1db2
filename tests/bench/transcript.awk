# Figures of one upgrade from q482sim's transcript, against the image that
# was streamed:
#
#   awk -v turnaround_us=T [-v gaps=FILE] -f transcript.awk IMAGE TRANSCRIPT
#
# IMAGE is read as one chunk per line (each record and its CR LF), which is
# how the program cuts an image of one record a line. Prints key=value lines:
#   chunks, image_bytes      the image's chunks and bytes
#   ideal_s                  stop-and-wait on the real line: each chunk's bytes
#                            and its one-byte "." at 11520 baud, 10 bits a
#                            byte, plus the unit's turnaround
#   handshake_s              first byte of the entry code to the first record
#   stream_s                 first record's first byte to the end record's "."
#   sent_chunks, sent_bytes, acks   what the transcript shows of the streaming
#   unit_s                   sum over chunks of first byte to its "."
#   unit_nominal_s           the same as q482sim paces it: a chunk's line end
#                            arrives (its offset) byte times of 868 us after
#                            its first byte, the "." a turnaround later
#   pc_s                     sum of "." to the next chunk's first byte
#   attempts                 "Send file:" prompts seen (1 for a clean run)
#   complete                 1 when the end record was acknowledged
# With gaps=FILE, each "." to next chunk time (ms) goes there, one a line.
BEGIN {
    byte_s = 10 / 11520
    sim_byte_s = 868e-6
    turn_s = turnaround_us / 1e6
}

FNR == NR {
    n = length($0) + 1          # the line and its LF (the CR is in $0)
    chunks++
    image_bytes += n
    ideal_s += (n + 1) * byte_s + turn_s
    end_at = index($0, "\r")
    unit_nominal_s += (end_at > 0 ? end_at - 1 : n - 1) * sim_byte_s + turn_s
    next
}

# Transcript: time direction length "bytes with C escapes"
$2 == "pc>unit" || $2 == "unit>pc" {
    t = $1 + 0
    q = index($0, "\"")
    text = substr($0, q + 1, length($0) - q - 1)
    if ($2 == "pc>unit") {
        if (code_t == "" && index(text, "\\xB5") == 1)
            code_t = t
        if (!streaming)
            next
        if (!in_chunk) {
            in_chunk = 1
            chunk_text = ""
            chunk_t = t
            sent_chunks++
            if (first_t == "")
                first_t = t
            if (ack_t != "") {
                pc_s += t - ack_t
                if (gaps != "")
                    printf "%.3f\n", (t - ack_t) * 1000 > gaps
            }
        }
        sent_bytes += $3
        # A chunk may reach the unit in more than one burst.
        chunk_text = chunk_text text
        if (index(chunk_text, ":00000001FF") == 1)
            end_sent = 1
        next
    }
    # unit>pc
    if (index(text, "Send file:") > 0) {
        attempts++
        streaming = 1
        in_chunk = 0
        ack_t = ""
        next
    }
    if (streaming && in_chunk && substr(text, 1, 1) == ".") {
        acks++
        unit_s += t - chunk_t
        in_chunk = 0
        ack_t = t
        if (end_sent) {
            end_t = t
            streaming = 0
        }
    }
}

END {
    printf "chunks=%d\nimage_bytes=%d\nideal_s=%.6f\n", chunks, image_bytes, ideal_s
    printf "attempts=%d\nsent_chunks=%d\nsent_bytes=%d\nacks=%d\n", attempts, sent_chunks, sent_bytes, acks
    printf "complete=%d\n", end_t != ""
    if (code_t != "" && first_t != "")
        printf "handshake_s=%.6f\n", first_t - code_t
    if (end_t != "")
        printf "stream_s=%.6f\n", end_t - first_t
    printf "unit_s=%.6f\nunit_nominal_s=%.6f\npc_s=%.6f\n", unit_s, unit_nominal_s, pc_s
}

# An Intel HEX image of at most `bytes` bytes (the file's size, which is
# what goes down the line): 16-byte data records at consecutive addresses,
# an extended linear address record at every 64 KiB boundary, the
# end-of-file record; every record with its checksum and CR LF.
#
#   awk -v bytes=N [-v seed=S] -f make-hex.awk > FILE
#
# Prints nothing else; the record counts go to stderr as
# "records=N data=D extended=E bytes=B".
function hex2(v) { return sprintf("%02X", v) }

function record(type, addr, data, n,    sum, i, line) {
    sum = n + int(addr / 256) + addr % 256 + type
    line = ":" hex2(n) sprintf("%04X", addr) hex2(type)
    for (i = 0; i < n; i++) {
        sum += data[i]
        line = line hex2(data[i])
    }
    line = line hex2((256 - sum % 256) % 256)
    printf "%s\r\n", line
    written += length(line) + 2
}

BEGIN {
    if (bytes == "" || bytes < 13) {
        print "make-hex.awk: bytes must be at least 13" > "/dev/stderr"
        exit 2
    }
    seed += 0
    eof = 13          # ":00000001FF" CR LF
    dataLen = 45      # ":10AAAA00" + 32 hex digits + checksum + CR LF
    extLen = 17       # ":02000004HHHH" + checksum + CR LF
    written = 0
    nData = 0
    nExt = 0
    x = seed % 65536
    for (;;) {
        addr = nData * 16
        needExt = nData > 0 && addr % 65536 == 0
        if (written + (needExt ? extLen : 0) + dataLen + eof > bytes)
            break
        if (needExt) {
            upper[0] = int(addr / 16777216) % 256
            upper[1] = int(addr / 65536) % 256
            record(4, 0, upper, 2)
            nExt++
        }
        # A small linear congruential sequence: varied bytes, same every time.
        for (j = 0; j < 16; j++) {
            x = (x * 75 + 74) % 65537
            d[j] = x % 256
        }
        record(0, addr % 65536, d, 16)
        nData++
    }
    record(1, 0, d, 0)
    printf "records=%d data=%d extended=%d bytes=%d\n", nData + nExt + 1, nData, nExt, written > "/dev/stderr"
}

// The unit's closing report is shown as it came: each byte becomes the
// character of the same code (0x00 to 0xFF), in narrow and wide builds
// alike. A plain cast of a char would carry its sign into a wide character.
#pragma once

template <typename Ch>
inline Ch CharFromReportByte(char c)
{
    return static_cast<Ch>(static_cast<unsigned char>(c));
}

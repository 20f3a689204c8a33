#!/usr/bin/perl
# Sets the mode of every member of ar archives (Debian packages) to 0644, in
# place. cpack gives them the modes that the builder's umask left on the files
# it packed, so that the same sources would give another package.
use strict;
use warnings;

for my $path (@ARGV) {
    open(my $fh, '+<:raw', $path) or die "$path: $!\n";
    my $magic;
    read($fh, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$path: not an ar archive\n";
    my $offset = 8;
    # Header: name 16, date 12, uid 6, gid 6, mode 8, size 10, "`\n" 2.
    while (read($fh, my $header, 60) == 60) {
        substr($header, 58, 2) eq "`\n" or die "$path: bad member header at $offset\n";
        my $size = substr($header, 48, 10) =~ s/ +$//r;
        seek($fh, $offset + 40, 0) or die "$path: $!\n";
        print $fh sprintf('%-8s', '100644');
        # Members start at even offsets.
        $offset += 60 + $size + ($size % 2);
        seek($fh, $offset, 0) or die "$path: $!\n";
    }
    close($fh) or die "$path: $!\n";
}

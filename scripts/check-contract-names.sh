#!/usr/bin/env bash
# Every name in platform/foundation/ContractNames.h appears as a string literal in exactly one source file
# of the programs (app, extension, platform), comments aside: the header. Literals are read the way the
# compiler joins them, so a name written in pieces ("VELMORA.CAMERA." "KILL-WEBRTC", or glued with +)
# still counts. A literal that looks like a name of the contract (the bus's and the suite's prefixes, a
# notification's name, a literal handed to a notification centre's post or addObserver) but is missing
# from the header fails too. Prints "<files> <name>" per name, then what is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
find app extension platform -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort |
    perl -e '
use strict;
use warnings;
my $header = "platform/foundation/ContractNames.h";
my (@names, %known, %files, %missing);
open(my $h, "<", $header) or die "$header: $!";
while (<$h>) {
    next if m{^\s*//};
    while (/"([^"]+)"/g) { push @names, $1 unless $known{$1}++; }
}
close $h;
my $glue = qr{(?:\s|\))*\+\s*(?:QStringLiteral|QLatin1String|QString|QByteArrayLiteral)?\s*\(?\s*};
while (my $file = <STDIN>) {
    chomp $file;
    open(my $in, "<", $file) or die "$file: $!";
    local $/;
    my $text = <$in>;
    close $in;
    # Comments aside: whole-line // comments and /* */ blocks.
    $text =~ s{^\s*//[^\n]*}{}mg;
    $text =~ s{/\*.*?\*/}{}sg;
    # The pieces of a literal, joined as the compiler (or the + between two literals) would.
    1 while $text =~ s{"((?:[^"\\\n]|\\.)*)"(?:\s*|$glue)"((?:[^"\\\n]|\\.)*)"}{"$1$2"}s;
    my %seen;
    while ($text =~ /"((?:[^"\\\n]|\\.)*)"/g) {
        my $literal = $1;
        $files{$literal}++ if $known{$literal} && !$seen{$literal}++;
        next if $known{$literal} || $file eq $header;
        if ($literal =~ m{^(?:VELMORA\.CAMERA\.|com\.velmoracamera\.[A-Z]|/com/velmoracamera/|group\.velmoracamera)}
            || $literal =~ /^[a-z][A-Za-z]*(?:Notification|FromExtension)$/) {
            $missing{"$file: \"$literal\""} = 1;
        }
    }
    while ($text =~ /\b(?:post|addObserver)\s*\(\s*(?:QStringLiteral|QLatin1String|QString)?\s*\(?\s*"([^"]+)"/g) {
        # A name has no spaces; what else is posted (a status line) is text.
        $missing{"$file: \"$1\""} = 1 unless $known{$1} || $1 =~ /\s/;
    }
}
my $status = 0;
for my $name (@names) {
    my $count = $files{$name} // 0;
    print "$count $name\n";
    $status = 1 if $count != 1;
}
for my $where (sort keys %missing) {
    print "missing from $header: $where\n";
    $status = 1;
}
exit $status;
'

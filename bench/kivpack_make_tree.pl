#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# Makes a benchmark tree for kivpack: FILES files of 0 to LARGEST bytes
# (8192 when not given) spread evenly over leaf directories three levels
# deep (TOP x 10 x 10 of them).
# Usage: kivpack_make_tree.pl DIR FILES TOP [LARGEST]
use strict;
use warnings;
use File::Path qw(make_path);

my ($root, $files, $top, $largest) = @ARGV;
die "usage: $0 DIR FILES TOP [LARGEST]\n" unless defined $top;
$largest //= 8192;
srand(20261220);
my $block = join '', map { chr(int(rand(256))) } 1 .. 8192;
my @leaves;
for my $a (1 .. $top) {
    for my $b (1 .. 10) {
        for my $c (1 .. 10) {
            my $dir = sprintf "%s/d%02d/e%02d/f%02d", $root, $a, $b, $c;
            make_path($dir);
            push @leaves, $dir;
        }
    }
}
for my $n (0 .. $files - 1) {
    my $path = sprintf "%s/file%05d.dat", $leaves[$n % @leaves], $n;
    open my $out, '>:raw', $path or die "$path: $!\n";
    print $out substr($block, 0, int(rand($largest + 1)));
    close $out or die "$path: $!\n";
}

#!/usr/bin/perl
# Lists every use of a C++20 waiting primitive in the files given: std::latch,
# std::barrier, the semaphores, wait / notify on an atomic (a variable
# declared std::atomic... in the same file, or the atomic_wait functions),
# and std::stop_callback and std::condition_variable_any, whose waits on a
# stop token register one: its end waits on a std::binary_semaphore.
# Prints FILE:LINE: TEXT for each; exits 1 when there is any.
use strict;
use warnings;

my $found = 0;
for my $file (@ARGV) {
    open(my $in, '<', $file) or die "$file: $!\n";
    my @lines = <$in>;
    close($in);
    my $text = join('', @lines);
    # The atomics this file declares, by name.
    my %atomic;
    while ($text =~ /\bstd::atomic(?:_flag|_[a-z]+)?\b(?:\s*<(?:[^<>;{}]|<[^<>;{}]*>)*>)?\s*[&*]?\s*(\w+)\s*[;{=(,)\[]/g) {
        $atomic{$1} = 1;
    }
    my $names = join('|', map { quotemeta } sort keys %atomic);
    for my $i (0 .. $#lines) {
        my $line = $lines[$i];
        next if $line =~ m{^\s*//};
        my $hit = $line =~ /\bstd::(?:latch|barrier|counting_semaphore|binary_semaphore|stop_callback|condition_variable_any)\b/
          || $line =~ /#\s*include\s*<(?:latch|barrier|semaphore)>/
          || $line =~ /\b(?:std::)?atomic(?:_flag)?_(?:wait|notify_one|notify_all)(?:_explicit)?\s*\(/
          || ($names ne '' && $line =~ /\b(?:$names)\s*(?:\.|->)\s*(?:wait|notify_one|notify_all)\s*\(/);
        if ($hit) {
            print "$file:" . ($i + 1) . ": $line";
            $found = 1;
        }
    }
}
exit $found;

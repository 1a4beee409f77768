#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A power cut on XFS just after a kivpack run, as xfstests checks the
# durability of a rename: an older archive made and synced, a new tree
# packed over it, with or without an unrelated fsync after the run (which
# commits whatever the log holds, the rename too), then the file system
# shut down without flushing its log, and mounted again. What output.kiv
# then holds is copied out for the test to read.
#
# Usage: power_cut_after_run.sh WORK KIVPACK yes|no
# WORK holds the trees old/ and new/; the image, its mount point and
# after.kiv go there. Run it in a mount namespace of its own (unshare
# --mount), so that the mount, and with it the loop device, goes with the
# script however it ends. Exit status 77, with the reason on standard
# output, where the host cannot mount an XFS image on a loop device.
set -u
work=$1
kivpack=$2
unrelated_sync=$3
PATH=/usr/sbin:/sbin:$PATH

skip() {
  echo "$*"
  exit 77
}

mount --make-rprivate / 2>/dev/null || skip "no mount namespace of its own"
truncate -s 320M "$work/image" || exit 1
mkfs.xfs -q "$work/image" || skip "mkfs.xfs cannot make an image here"
mkdir "$work/mnt" || exit 1
mount -o loop "$work/image" "$work/mnt" 2>/dev/null || skip "an XFS image cannot be mounted on a loop device here"

set -e
tree=$work/mnt/tree
cp -R "$work/old" "$tree"
(cd "$tree" && "$kivpack" >/dev/null)
sync -f "$tree/output.kiv"
find "$tree" -mindepth 1 ! -name output.kiv -delete
cp -R "$work/new/." "$tree"
(cd "$tree" && "$kivpack" >/dev/null)
if [ "$unrelated_sync" = yes ]; then
  xfs_io -f -c "pwrite -q 0 4096" -c fsync "$work/mnt/unrelated"
fi
xfs_io -x -c shutdown "$work/mnt"
umount "$work/mnt"
mount -o loop "$work/image" "$work/mnt"
cp "$tree/output.kiv" "$work/after.kiv"
umount "$work/mnt"

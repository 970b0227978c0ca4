// The one print preview of the workspace. The shell mounts it once; label
// sheets and order documents open in it.
export function PrintPreviewHost() {
  return null;
}

// The records that travel between the page and the program's two commands, key for key.

export type OutputFormat = "svg" | "png" | "jpeg" | "webp" | "bmp";
export type Preset = "bw" | "poster" | "photo";
export type ColorMode = "color" | "binary";
// The size a colour trace works at: one chosen for likeness, or the picture's own.
export type TraceResolution = "auto" | "full";
// What raster outputs carry of the source's Exif, XMP and colour profile.
export type MetadataChoice = "strip" | "keep" | "keep-no-location";

export interface ImageInfo {
  width: number;
  height: number;
  sizeBytes: number;
  previewDataUrl: string;
}

export interface ConvertOptions {
  format: OutputFormat;
  preset: Preset;
  colorMode: ColorMode;
  speckle: number;
  colorPrecision: number;
  maxDimension: number;
  jpegQuality: number;
  traceResolution: TraceResolution;
  metadata: MetadataChoice;
}

export interface ConvertResult {
  outputPath: string;
  outputBytes: number;
  // null for the raster formats; an older reply might leave it out, which means the same.
  vectorPaths?: number | null;
  previewDataUrl: string;
  // What the output kept of the source's metadata; only when the options asked to keep it.
  metadata?: string;
}

export interface InspectArgs {
  path: string;
}

export interface ConvertArgs {
  inputPath: string;
  outputDir: string;
  options: ConvertOptions;
  // The output's sub-folder under outputDir, for pictures added from a folder tree.
  relativeDir?: string;
}

export interface ListFolderArgs {
  path: string;
  recursive: boolean;
}

export interface FolderPicture {
  path: string;
  relativeDir: string;
}

export interface FolderListing {
  pictures: FolderPicture[];
  skipped: string[];
  skippedCount: number;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export type DialogAnswer = string | string[] | null;

export type DragDropEvent =
  | { type: "enter"; paths: string[] }
  | { type: "over"; paths: string[] }
  | { type: "drop"; paths: string[] }
  | { type: "leave"; paths: string[] };

export type Unsubscribe = () => void;

// Everything the workspace needs from its surroundings. The real one talks to the desktop
// shell; tests hand in their own. Failures reject with an Error whose message is for the user.
export interface ShellClient {
  readonly inShell: boolean;
  inspectImage(args: InspectArgs): Promise<ImageInfo>;
  convertImage(args: ConvertArgs): Promise<ConvertResult>;
  listFolder(args: ListFolderArgs): Promise<FolderListing>;
  openDialog(options: OpenDialogOptions): Promise<DialogAnswer>;
  onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe>;
}
